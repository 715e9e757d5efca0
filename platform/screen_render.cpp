#include "platform/screen_render.h"
