// The annotation record lives with the rules that edit and read it.
#pragma once
#include "../rules/FPRecord.h"
