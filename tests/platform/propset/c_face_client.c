/* A C client of the property-set codec's C face: it must compile as C. */
#include <stdlib.h>
#include <string.h>

#include "platform/propset/propset_c.h"

/* A one-section SummaryInformation stream: code page 1252 and the title "Old". */
static const unsigned char kStream[] = {
    /* byte order, version 0, system, a null CLSID, one section */
    0xFE, 0xFF, 0x00, 0x00, 0x06, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x01, 0x00, 0x00, 0x00, 0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10, 0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27,
    0xB3, 0xD9, 0x30, 0x00, 0x00, 0x00,
    /* section: size 44, 2 properties */
    0x2C, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x02, 0x00,
    0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
    /* code page: VT_I2 1252 */
    0x02, 0x00, 0x00, 0x00, 0xE4, 0x04, 0x00, 0x00,
    /* title: VT_LPSTR "Old" */
    0x1E, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 'O', 'l', 'd', 0x00};

/* 0 when every step gives what it should, else the number of the step. */
int RunPropsetCFace(void) {
    TarvixPropertySet* set = NULL;
    char text[64];
    uint32_t id = 0;
    uint16_t type = 0;
    void* bytes = NULL;
    size_t size = 0;
    TarvixPropertySet* again = NULL;
    TarvixPropertySet* other = NULL;
    int failed = 0;
    if (TarvixPropsetDecode(kStream, sizeof kStream, &set) != TARVIX_PROPSET_OK) failed = 1;
    if (!failed && (TarvixPropsetSectionCount(set) != 1 || TarvixPropsetPropertyCount(set, 0) != 2)) failed = 2;
    if (!failed && (TarvixPropsetProperty(set, 0, 1, &id, &type) != 0 || id != 2 || type != 30)) failed = 3;
    if (!failed && (TarvixPropsetName(set, 0, 1, text, sizeof text) != 5 || strcmp(text, "Title") != 0)) failed = 4;
    if (!failed && (TarvixPropsetValueText(set, 0, 1, text, sizeof text) != 3 || strcmp(text, "Old") != 0)) failed = 5;
    if (!failed && TarvixPropsetSet(set, "Title", "New title", 0, text, sizeof text) != 0) failed = 6;
    if (!failed && TarvixPropsetSet(set, "PageCount", "many", 0, text, sizeof text) != TARVIX_PROPSET_REFUSED)
        failed = 7;
    if (!failed && TarvixPropsetEncode(set, &bytes, &size) != 0) failed = 8;
    if (!failed && TarvixPropsetDecode(bytes, size, &again) != TARVIX_PROPSET_OK) failed = 9;
    if (!failed && (TarvixPropsetValueText(again, 0, 1, text, sizeof text) != 9 || strcmp(text, "New title") != 0))
        failed = 10;
    if (!failed && (TarvixPropsetDecode("x", 1, &other) != TARVIX_PROPSET_NOT_A_SET ||
                    TarvixPropsetDamageCount(other) != 1))
        failed = 11;
    free(bytes);
    TarvixPropsetFree(other);
    TarvixPropsetFree(again);
    TarvixPropsetFree(set);
    return failed;
}
