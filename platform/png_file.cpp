#include "platform/png_file.h"
