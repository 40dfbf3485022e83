// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the warnings logged while it lives, each as "<category>: <text>", so a
// test can check both the logger and the message, and that nothing else came.
// Given a category, it collects only that category's warnings; everything it does
// not collect goes on to the handler before it.
class WarningLog
{
public:
    explicit WarningLog(const char *category = nullptr)
        : _category(category)
        , _outer(current())
    {
        current() = this;
        _previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(_previous);
        current() = _outer; // a log made inside another hands back to it
    }
    WarningLog(const WarningLog &) = delete;
    WarningLog &operator=(const WarningLog &) = delete;

    QStringList take()
    {
        QStringList lines;
        lines.swap(_lines);
        return lines;
    }

private:
    static WarningLog *&current()
    {
        static WarningLog *log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        const char *category = context.category ? context.category : "default";
        // The innermost log that collects it takes it; a log made inside another
        // hands on to that one, not to its own previous handler, which is this.
        for (WarningLog *log = current(); log; log = log->_outer) {
            if (type == QtWarningMsg && (log->_category.isEmpty() || log->_category == category)) {
                log->_lines.append(QString::fromUtf8(category) + QLatin1String(": ") + message);
                return;
            }
            if (!log->_outer && log->_previous)
                log->_previous(type, context, message);
        }
    }

    QByteArray _category;
    WarningLog *_outer;
    QtMessageHandler _previous = nullptr;
    QStringList _lines;
};
