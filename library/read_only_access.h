// Files opened read-only (ISSFile2::OpenReadOnly): how the wrappers tell a
// platform object opened without write access, and the one refusal every
// changing member gives on it, before it touches anything.
#pragma once

#include "platform/storage/storage.h"

// The description of that refusal (returned with STG_E_ACCESSDENIED).
inline constexpr char kReadOnlyFileText[] = "The file is open read-only.";

// Whether the storage or stream was opened without write access (its
// Stat mode); false when Stat fails, which leaves the verdict to the call
// that follows.
bool OpenedForReading(IStorage* storage);
bool OpenedForReading(IStream* stream);

// Raises CExceptionMessage(kReadOnlyFileText, STG_E_ACCESSDENIED) when the
// object is non-null and opened for reading; does nothing otherwise. Costs
// one Stat.
void RefuseChangeIfReadOnly(IStorage* storage);
void RefuseChangeIfReadOnly(IStream* stream);

// For a changing stream call that costs no more than its own platform call
// while it succeeds: raises the read-only refusal when `hr` failed and the
// stream was opened for reading (the platform refused before changing
// anything), HResultError(hr) for another failure; nothing on success.
void ThrowIfChangeFailed(IStream* stream, HRESULT hr);
