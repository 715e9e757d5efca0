// digitiser placeholder
