// Errors raised by the components. Each carries its message as what().
#pragma once

#include <QString>
#include <stdexcept>

// A component refused to be created or used ("Unable to create a new
// TFormSave.  There can be only one..").
class EComponentError : public std::runtime_error {
public:
    explicit EComponentError(const QString& message);
};

// A component was given an owner of the wrong kind ("Invalid class typecast").
class EInvalidCast : public std::runtime_error {
public:
    EInvalidCast();
};

// A registry value of the wrong type, or a key or value that could not be
// written ("Invalid data type for 'Left'", "Failed to create key MainForm").
class ERegistryError : public std::runtime_error {
public:
    explicit ERegistryError(const QString& message);
};
