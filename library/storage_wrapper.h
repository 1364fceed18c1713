// CStorage: the storage wrapper, holding one counted reference to a platform
// storage (IStorage) or none. Its operations raise HResultError on every
// failing platform call.
#pragma once

#include "library/interface_holder.h"
#include "platform/storage/storage.h"

class CStorage final : public InterfaceHolder<IStorage> {};
