// CStream: the stream wrapper, holding one counted reference to a platform
// stream (IStream) or none. Its operations raise HResultError on every
// failing platform call.
#pragma once

#include "library/interface_holder.h"
#include "platform/storage/storage.h"

class CStream final : public InterfaceHolder<IStream> {};
