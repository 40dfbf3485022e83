// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// The history file's CSV dialect: comma-separated cells, quoted only where needed,
// rows ended by CR, LF or CR LF.
namespace zelmo::csv_format {

// One row in the file's form: cells quoted only where needed, ended by CR LF.
QByteArray format_row(const QStringList &cells);

// Reads the rows of a text one at a time. A blank line is a row without cells. A
// quote opens a quoted cell only at the start of a cell; inside it a doubled quote
// stands for one; after its closing quote the rest of the cell is taken as it
// stands; an unclosed quote runs to the end of the text.
class RowReader
{
public:
    explicit RowReader(QStringView text);

    // Reads the next row into cells(); false when the text is used up.
    bool next();
    // The cells of the row last read, valid until the next call while the text lives.
    const std::vector<QStringView> &cells() const { return _cells; }

private:
    QStringView _text;
    qsizetype _at = 0;
    std::vector<QStringView> _cells;
    // Cells whose quotes had to be undone; the views above point into them.
    std::vector<QString> _built;
};

} // namespace zelmo::csv_format
