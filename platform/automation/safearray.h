// SAFEARRAY: multi-dimensional arrays with bounds, created and released
// through these functions.
//
// Dimension 1 (as used by SafeArrayGetLBound/UBound and by rgIndices[0]) is
// the first bound passed to SafeArrayCreate and varies fastest in memory. The
// descriptor keeps its bounds in reverse order (rgsabound[cDims - 1] is
// dimension 1). Arrays of BSTR, VARIANT, IUnknown* and IDispatch* own their
// elements: destroying the array frees them, copying copies them deeply.
// The element type is kept in 4 hidden bytes just before the descriptor
// (FADF_HAVEVARTYPE).
#pragma once

#include "platform/automation/automation_types.h"
#include "platform/base/hresult.h"

// Creates an array of element type vt (I1...UI8, INT, UINT, R4, R8, CY,
// DATE, BSTR, DISPATCH, ERROR, BOOL, VARIANT, UNKNOWN, DECIMAL) with dims
// dimensions, zero-filled, unlocked. A dimension may have 0 elements. Returns
// nullptr for another vt, dims 0, null bounds, a total size of 2 GiB or more,
// or when out of memory. The caller frees it with SafeArrayDestroy.
extern "C" SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
// A one-dimensional array of `elements` elements starting at index `lbound`.
extern "C" SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG elements);
// Releases the elements and frees the array (the descriptor and data of an
// array marked FADF_AUTO, FADF_STATIC or FADF_EMBEDDED belong to its creator
// and are left alone). nullptr: S_OK. DISP_E_ARRAYISLOCKED while locked
// (nothing is freed).
extern "C" HRESULT SafeArrayDestroy(SAFEARRAY* psa);

// Number of dimensions / bytes per element; 0 for nullptr.
extern "C" UINT SafeArrayGetDim(SAFEARRAY* psa);
extern "C" UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// Bounds of dimension `dim` (1-based). E_INVALIDARG for null pointers,
// DISP_E_BADINDEX for a dimension outside 1...cDims, DISP_E_OVERFLOW when the
// upper bound does not fit a LONG. An empty dimension has UBound = LBound - 1.
extern "C" HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT dim, LONG* lbound);
extern "C" HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT dim, LONG* ubound);
// The element type. E_INVALIDARG when null or when the array records none.
extern "C" HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt);

// Copies the element at `indices` (one per dimension, rgIndices[0] for
// dimension 1) to *value: a new BSTR for BSTR arrays (BSTR* value), a
// VariantCopy into an uninitialised VARIANT for VARIANT arrays, an AddRef'd
// pointer for interface arrays, the bytes otherwise. DISP_E_BADINDEX for an
// index outside its bounds, E_INVALIDARG for null pointers.
extern "C" HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* indices, void* value);
// Stores a copy of the element at `indices`, releasing the old one. For BSTR
// arrays `value` is the BSTR itself, for interface arrays the interface
// pointer, for VARIANT arrays a VARIANT*, otherwise a pointer to the bytes.
extern "C" HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* indices, void* value);

// Lock and return the data pointer; release with SafeArrayUnaccessData.
extern "C" HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
extern "C" HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// A locked array cannot be destroyed or resized. Unlock at 0 locks (or lock
// beyond the counter's range) gives E_UNEXPECTED.
extern "C" HRESULT SafeArrayLock(SAFEARRAY* psa);
extern "C" HRESULT SafeArrayUnlock(SAFEARRAY* psa);

// *copy receives a new array with the same type, bounds and deep-copied
// elements (nullptr for a null psa, with S_OK). E_INVALIDARG for a null copy,
// E_OUTOFMEMORY.
extern "C" HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** copy);
// Changes the bounds of the slowest-varying dimension (the last one passed to
// SafeArrayCreate): elements cut off are released, new ones zero-filled.
// DISP_E_ARRAYISLOCKED while locked, E_INVALIDARG for null pointers or a
// fixed-size array, E_OUTOFMEMORY.
extern "C" HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* new_bound);
