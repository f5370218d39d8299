#include "links/folderlist.h"
