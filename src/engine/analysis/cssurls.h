#pragma once

#include <functional>
#include <string_view>

// The addresses a style sheet names: every url(...) (quoted or not) and every @import,
// read as CSS reads them (comments skipped, escapes decoded). A pure function over a
// buffer: a style attribute, a <style> block or a linked style sheet alike.
void FindCssLinks(std::string_view Css, const std::function<void(std::string_view Link, bool Import)> &Found);
