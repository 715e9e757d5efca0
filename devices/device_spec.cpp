#include "devices/device_spec.h"
