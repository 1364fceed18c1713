/* The property-set codec for C clients: decode a property-set stream's
 * bytes, list its properties as text, change them by name and get the
 * stream's new bytes. Bytes only: the caller reads and writes the stream.
 *
 * Every text crossing here is NUL-terminated UTF-8. Functions that fill a
 * caller's buffer return the length of the whole text (without its NUL) and
 * write as much of it as fits in `size` bytes, always NUL-terminated when
 * `size` is at least 1. Status codes: 0 success, a positive TARVIX_PROPSET_*
 * code otherwise. */
#ifndef TARVIX_PLATFORM_PROPSET_PROPSET_C_H
#define TARVIX_PLATFORM_PROPSET_PROPSET_C_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TarvixPropertySet TarvixPropertySet;

enum {
    TARVIX_PROPSET_OK = 0,
    TARVIX_PROPSET_DAMAGED = 1,        /* decoded in part: see the damage texts */
    TARVIX_PROPSET_NOT_A_SET = 2,      /* the bytes hold no property set */
    TARVIX_PROPSET_NO_MEMORY = 3,
    TARVIX_PROPSET_REFUSED = 4,        /* a change was refused: see the error text */
    TARVIX_PROPSET_BAD_ARGUMENT = 5    /* a null pointer or an index out of range */
};

/* Decodes `size` bytes (copied) into a new set, *set, which the caller
 * frees with TarvixPropsetFree; also for TARVIX_PROPSET_DAMAGED and
 * TARVIX_PROPSET_NOT_A_SET (whose damage text says why). *set is null only
 * for TARVIX_PROPSET_NO_MEMORY and TARVIX_PROPSET_BAD_ARGUMENT. */
int TarvixPropsetDecode(const void* bytes, size_t size, TarvixPropertySet** set);
void TarvixPropsetFree(TarvixPropertySet* set);

/* What is wrong with the bytes: TarvixPropsetDamageCount texts, each
 * owned by the set and valid until its next change or its freeing. */
size_t TarvixPropsetDamageCount(const TarvixPropertySet* set);
const char* TarvixPropsetDamage(const TarvixPropertySet* set, size_t index);

size_t TarvixPropsetSectionCount(const TarvixPropertySet* set);
/* The properties of a section (the dictionary not counted) in table order:
 * their id and stored type. */
size_t TarvixPropsetPropertyCount(const TarvixPropertySet* set, size_t section);
int TarvixPropsetProperty(const TarvixPropertySet* set, size_t section, size_t index, uint32_t* id,
                          uint16_t* type);
/* Its name (dictionary or well-known; empty for none) and its value as
 * text, control characters escaped (value_text.h's display form). */
size_t TarvixPropsetName(const TarvixPropertySet* set, size_t section, size_t index, char* buffer, size_t size);
size_t TarvixPropsetValueText(const TarvixPropertySet* set, size_t section, size_t index, char* buffer,
                              size_t size);

/* Sets property `name` (property_edit.h's names) to `value` read as `type`
 * (0: the stored or well-known type, else one guessed from the text), or
 * removes it. TARVIX_PROPSET_REFUSED leaves the set unchanged and puts the
 * reason into `error` (which may be null). */
int TarvixPropsetSet(TarvixPropertySet* set, const char* name, const char* value, uint16_t type, char* error,
                     size_t error_size);
int TarvixPropsetRemove(TarvixPropertySet* set, const char* name, char* error, size_t error_size);

/* The stream's bytes for the set as it is now (its decoded bytes when
 * nothing changed): *bytes is allocated with malloc, for the caller to
 * free. */
int TarvixPropsetEncode(const TarvixPropertySet* set, void** bytes, size_t* size);

#ifdef __cplusplus
}
#endif

#endif
