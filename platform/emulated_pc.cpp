#include "platform/emulated_pc.h"
