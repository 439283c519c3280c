#pragma once
// The interface text table, generated at build time from editor-app/data/ui_texts.tsv.
#include <cstddef>

namespace i18n {

struct UiText {
  const char* key;
  const char* es;
  const char* en;
};

extern const UiText UI_TEXTS[];
extern const size_t UI_TEXTS_COUNT;

}  // namespace i18n
