/*
 * A dialog that lists log messages and saves them. outputMessage filters by type, appends the
 * formatted line through append_paragraph, echoes it to the error stream and aborts on a fatal
 * message, in that order, so a fatal message is listed and written before the process ends. save
 * asks for a path, writes through save_to and reports a failed open with show_save_error.
 */
#include "log_window_dialog.h"

#include "log_formats.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextStream>
#include <QVBoxLayout>

#include <cstdlib>

LogWindowDialog::LogWindowDialog(QWidget* parent)
    : QDialog(parent), text_browser(new QTextBrowser(this)),
      clear_button(new QPushButton(QStringLiteral("clear"), this)),
      save_button(new QPushButton(QStringLiteral("save output"), this)),
      hide_button(new QPushButton(QStringLiteral("hide log"), this)) {
    // The row has no margins and a stretch ahead of the buttons, so the three buttons sit at its
    // right end.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(10);
    buttons->addWidget(clear_button);
    buttons->addWidget(save_button);
    buttons->addWidget(hide_button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_browser);
    layout->addLayout(buttons);

    // Clear empties only the list; lines already written to the error stream stay there.
    connect(clear_button, &QPushButton::clicked, text_browser, &QTextBrowser::clear);
    connect(save_button, &QPushButton::clicked, this, &LogWindowDialog::save);
    connect(hide_button, &QPushButton::clicked, [this] { hide(); });
    setWindowTitle(QStringLiteral("Brelmor Firmware Upgrade Tool \u2013 log"));
    resize(600, 400);
}

void LogWindowDialog::outputMessage(QtMsgType type, QMessageLogContext const& context,
                                    QString const& msg) {
    if (!support::is_logged_type(type))
        return;
    append_paragraph(support::log_list_text(type, msg));
    support::write_error_stream_line(type, context, msg);
    if (type == QtFatalMsg)
        std::abort();
}

void LogWindowDialog::show_not_recording() {
    append_paragraph(QStringLiteral(
        "Messages are recorded only when the tool is started with -l (--use-log-window)."));
}

// Inserted as plain text; each line break of a message starts a line of the list: markup inside a
// message is shown and saved as written.
void LogWindowDialog::append_paragraph(QString const& text) {
    QScrollBar* scroll = text_browser->verticalScrollBar();
    // Checked before inserting: only a list already scrolled to its end follows new lines; one the
    // user has scrolled up stays where it is.
    bool const following = scroll->value() == scroll->maximum();
    QTextCursor cursor(text_browser->document());
    cursor.movePosition(QTextCursor::End);
    // No block break before the first line, so the list does not start with an empty line.
    if (!text_browser->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
    if (following)
        scroll->setValue(scroll->maximum());
}

bool LogWindowDialog::save_to(QString const& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    out << text_browser->toPlainText();
    return true;
}

void LogWindowDialog::show_save_error(QString const& file_name) {
    QMessageBox::warning(
        this, QStringLiteral("Error"),
        QStringLiteral("<nobr>File '%1'<br/>cannot be opened for writing.<br/><br/>"
                       "The log output could <b>not</b> be saved!</nobr>")
            .arg(file_name),
        QMessageBox::Ok);
}

void LogWindowDialog::save() {
    // The suggested name is logfile.txt in the user's home folder, and the filter offers text
    // files first.
    QString const file_name =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save Log Output"),
                                     QStringLiteral("%1/logfile.txt").arg(QDir::homePath()),
                                     QStringLiteral("Text Files (*.txt);;All Files (*)"));
    if (file_name.isEmpty())
        return; // cancelled
    if (!save_to(file_name))
        show_save_error(file_name);
}

void LogWindowDialog::keyPressEvent(QKeyEvent* event) {
    // QDialog's own handler, which rejects on Escape and presses the default button on Return, is
    // never called.
    event->ignore();
}

void LogWindowDialog::closeEvent(QCloseEvent* event) {
    event->accept();
}
