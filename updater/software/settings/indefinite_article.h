#pragma once

#include <QString>

namespace Settings {

// A product's name after the article it is spoken with: "an R7", "an F5", "a Zeno-5", "a P9".
// A name that starts with a lone capital (a letter code such as R7) is read letter by letter.
QString with_indefinite_article(QString const& name);

} // namespace Settings
