// The automation runtime: strings, variants, safe arrays, dispatch and error
// information.
#pragma once

#include "platform/automation/automation_types.h"
#include "platform/automation/bstr.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/error_info.h"
#include "platform/automation/record_info.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
