/*
 * Returns the status texts by looking up label texts of the settings file by id and filling their
 * %1 and %2 places with product names, revisions, seconds or exit codes. Every method reads
 * through gui.text, so an id missing from the file gives an empty text after a warning. The
 * connected, revision and other-product texts put an indefinite article before the unit's product
 * name.
 */
#include "status_texts.h"

#include "dfu/command_result.h"
#include "indefinite_article.h"

#include <iterator>

namespace Settings {

QString StatusTexts::no_unit() const {
    return gui.text(QStringLiteral("status_noDev"));
}

QString StatusTexts::connected(QString const& product) const {
    return gui.text(QStringLiteral("status_devConn")).arg(with_indefinite_article(product));
}

QString StatusTexts::revision(QString const& product, QString const& revision) const {
    QString const unit = with_indefinite_article(product);
    // An unknown revision uses its own text, which takes only the product.
    if (revision.isEmpty())
        return gui.text(QStringLiteral("status_devRevUnknown")).arg(unit);
    return gui.text(QStringLiteral("status_devRev")).arg(unit, revision);
}

QString StatusTexts::other_product(QString const& product, QString const& desired_product) const {
    return gui.text(QStringLiteral("status_otherProduct"))
        .arg(with_indefinite_article(product), desired_product);
}

QString StatusTexts::blank_OTP() const {
    return gui.text(QStringLiteral("status_blankOTP"));
}

QString StatusTexts::writing(QString const& product, QString const& revision) const {
    return gui.text(QStringLiteral("status_writing")).arg(product, revision);
}

QString StatusTexts::checking(QString const& product) const {
    return gui.text(QStringLiteral("status_checking")).arg(product);
}

// In the order of SM_A::Problem; no problem means the no-unit text again.
QString StatusTexts::unit_problem(int problem) const {
    // Indexed by the problem number: 0 gives the no-unit text and 5 the host-disk text; anything
    // outside 0 to 5 gives an empty text.
    static char const* const ids[] = {"status_noDev",        "status_severalDevs",
                                      "status_devNoAccess",  "status_devUnreadable",
                                      "status_devBadSerial", "status_hostDisk"};
    if (problem < 0 || problem >= int(std::size(ids)))
        return QString();
    return gui.text(QString::fromLatin1(ids[problem]));
}

// A write that the tool ended because the unit stopped answering has no exit code to show.
QString StatusTexts::write_failed(QString const& product, int exit_code) const {
    if (exit_code == DFU::exit_code_timed_out)
        return gui.text(QStringLiteral("status_writeStalled")).arg(product);
    // Two chained arg calls: the first fills the lowest place with the product, the second fills
    // the next place with the exit code, so "%1 failed (%2)" with 74 becomes "R7 failed (74)".
    return gui.text(QStringLiteral("status_writeFailed")).arg(product).arg(exit_code);
}

QString StatusTexts::verification_failed(QString const& product) const {
    return gui.text(QStringLiteral("status_verifyFailed")).arg(product);
}

QString StatusTexts::stopped_during_transfer() const {
    return gui.text(QStringLiteral("status_stoppedDuringTransfer"));
}

QString StatusTexts::finishing_transfer(StopAdvice advice) const {
    // Any advice other than by_keys selects the signal variant of the text.
    return gui.text(advice == StopAdvice::by_keys
                        ? QStringLiteral("status_finishingTransfer")
                        : QStringLiteral("status_finishingTransferSignal"));
}

QString StatusTexts::restarting(QString const& product) const {
    return gui.text(QStringLiteral("status_restarting")).arg(product);
}

QString StatusTexts::not_back(QString const& product, int seconds) const {
    return gui.text(QStringLiteral("status_notBack")).arg(product).arg(seconds);
}

QString StatusTexts::check_not_made(QString const& product) const {
    return gui.text(QStringLiteral("status_checkNotMade")).arg(product);
}

namespace bar_text {
// Fixed bar texts, not read from the settings file.
QString const writing = QStringLiteral("Upgrading firmware");
QString const verifying = QStringLiteral("Uploading & verifying");
QString const done = QStringLiteral("Done. Disconnect USB cable.");
QString const differs = QStringLiteral("FW differs");
QString const restarting = QStringLiteral("Restarting the unit");
} // namespace bar_text

} // namespace Settings
