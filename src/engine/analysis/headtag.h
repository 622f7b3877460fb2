#pragma once

#include <string>

// One tag of the page head, as handed to the OnMetaTag event.
struct THeadTag {
    std::string TagType;
    std::string Names[3];
    std::string Values[3];
    bool Complete = false; // the walk ended inside a value: the tag is reported
};

// Parses the text between "<" and ">" of a head tag (T) and its upper-case copy (TU).
THeadTag ParseHeadTag(const std::string &T, const std::string &TU);

// The target of a meta refresh tag, or empty when the tag is none (not yet resolved).
std::string MetaRefreshTarget(const THeadTag &Tag);
