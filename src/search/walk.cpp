#include "search/walk.h"
