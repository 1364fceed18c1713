/*
 * Hands each message, or one fixed text, to std::runtime_error, converting QString to UTF-8 first.
 */
#include "components/errors.h"

EComponentError::EComponentError(const QString& message) : std::runtime_error(message.toStdString()) {}

EInvalidCast::EInvalidCast() : std::runtime_error("Invalid class typecast") {}

ERegistryError::ERegistryError(const QString& message) : std::runtime_error(message.toStdString()) {}
