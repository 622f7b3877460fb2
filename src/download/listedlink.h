#pragma once

#include "download/urisplit.h"

#include <QString>

// Whether a link the engine reports becomes a row of the Links Found list (and so gets
// a size): an http or https URL whose path with file holds a ".", or the root of a host.
bool IsListedLink(const UriParts &Parts, const QString &UrlPath, const QString &UrlPathWithFile);
