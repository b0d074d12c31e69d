#include "indefinite_article.h"

namespace Settings {

namespace {

// Letters whose spoken name begins with a vowel sound: "ef", "aitch", "em", "ar", ...
bool letter_name_starts_with_vowel(QChar letter) {
    return QStringLiteral("AEFHILMNORSX").contains(letter.toUpper());
}

bool starts_with_vowel(QChar letter) {
    return QStringLiteral("AEIOU").contains(letter.toUpper());
}

// "R7", "F3Q", "N/A": the first letter is not followed by a lower-case letter.
bool read_letter_by_letter(QString const& name) {
    return name.at(0).isUpper() && (name.size() == 1 || !name.at(1).isLower());
}

bool takes_an(QString const& name) {
    if (name.isEmpty() || !name.at(0).isLetter())
        return false;
    if (read_letter_by_letter(name))
        return letter_name_starts_with_vowel(name.at(0));
    return starts_with_vowel(name.at(0));
}

} // namespace

QString with_indefinite_article(QString const& name) {
    return (takes_an(name) ? QStringLiteral("an ") : QStringLiteral("a ")) + name;
}

} // namespace Settings
