// placeholder, replaced by the real backend
#include "link/platform/hid_platform.h"
