#include "aiuto.h"
