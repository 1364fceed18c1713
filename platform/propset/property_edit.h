// Properties addressed by name, as the library, cfbtool and the C face take
// them: the one set of rules for what a name means and where a new
// property goes.
//
// A name is, in this order: a well-known name of the set's first section
// ("Title", "Author", "CodePage", ... ; property_names.h), a dictionary name
// of any section (the user-defined properties), or a property id of the
// first section in decimal or 0x hex ("2", "0x13").
#pragma once

#include <string>
#include <string_view>

#include "platform/propset/property_set.h"

namespace propset {

struct PropertyAddress {
    std::size_t section = 0;
    std::uint32_t id = 0;
};

// Where the existing property `name` is; false when there is none.
bool LocateProperty(const PropertySet& set, std::u16string_view name, PropertyAddress* at);

// The name a listing shows for property `id` of `section`: its dictionary
// name, else its well-known name, else empty.
std::u16string DisplayName(const PropertySet& set, std::size_t section, std::uint32_t id);

// True for a property whose FILETIME is a duration (EditTime).
bool IsDurationProperty(const PropertySet& set, std::size_t section, std::uint32_t id);

// The type a new value for `name` gets when the caller gives none: the
// stored type of the existing property, else the well-known type, else
// VT_EMPTY (the caller chooses).
VARTYPE TypeForName(const PropertySet& set, std::u16string_view name);

// Sets `name` to `value`. An existing property is changed in place; a new
// well-known name or id goes into the first section; any other new name
// becomes a dictionary name: in the user-defined section of a
// DocumentSummaryInformation set (added, in the first section's code page,
// when missing), else in the first section. False with *error (and the set
// unchanged) as SetProperty refuses.
bool SetByName(PropertySet* set, std::u16string_view name, const Value& value, std::string* error);

// SetByName for a value typed as text (value_text.h's ParseValue): read
// as `type`, or when that is VT_EMPTY as TypeForName says, or else as
// GuessType guesses; EditTime reads as a number of seconds.
bool SetByNameFromText(PropertySet* set, std::u16string_view name, std::string_view text, VARTYPE type,
                       std::string* error);

// Removes `name`; false with *error when there is none or it cannot go.
bool RemoveByName(PropertySet* set, std::u16string_view name, std::string* error);

// The code page for a new set whose first value is `value`: 1252 when its
// text fits, UTF-8 (65001) otherwise.
std::uint16_t CodePageForNewSet(const Value& value);

}  // namespace propset
