#pragma once
// An operator text of the text tables as a QString.
#include "resources/QtText.h"
