// SPDX-License-Identifier: MIT
#include "zelmo_app/storage/csv_format.h"

#include "zelmo_app/storage/csv_format_p.h"

#include <algorithm>

namespace zelmo::csv_format {

namespace {

constexpr char16_t QUOTE = u'"';
constexpr char16_t COMMA = u',';
constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';

bool is_break(char16_t c)
{
    return c == CR || c == LF;
}

// Where the reader stands within a row. Commas and line breaks end a cell in all states but
// `quoted`, where they are content.
enum class State {
    cell_start,
    bare,
    quoted,
    // Just after a quote inside a quoted cell: it closed the cell, or a second one follows.
    quote_in_quoted,
    after_closing_quote,
};

} // namespace

// A list without cells gives just CR LF, which RowReader reads back as a row without cells.
QByteArray format_row(const QStringList &cells)
{
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += COMMA;
        const QString &cell = cells.at(i);
        const bool needs_quotes = std::any_of(cell.cbegin(), cell.cend(), [](QChar c) {
            return c == QUOTE || c == COMMA || is_break(c.unicode());
        });
        if (needs_quotes) {
            line += QUOTE;
            // Doubles the quotes on a copy of the cell, so a"b is written as "a""b".
            line += QString(cell).replace(QStringLiteral("\""), QStringLiteral("\"\""));
            line += QUOTE;
        } else {
            line += cell;
        }
    }
    line += QStringLiteral("\r\n");
    return line.toUtf8();
}

RowReader::RowReader(QStringView text)
    : _text(text)
{
}

bool RowReader::next()
{
    _cells.clear();
    _built.clear();
    const qsizetype size = _text.size();
    if (_at >= size)
        return false;
    // Steps over one line break, taking CR LF as a single one: in "a\r\nb" the break at 1 leads to
    // 3. A lone CR or LF moves on by one.
    const auto after_break = [this, size](qsizetype i) {
        return _text[i] == CR && i + 1 < size && _text[i + 1] == LF ? i + 2 : i + 1;
    };
    if (is_break(_text[_at].unicode())) {
        _at = after_break(_at);
        return true;
    }

    // Most cells are views into the text; a cell whose quotes are undone is built
    // from its pieces, [begin, end) being the next piece.
    qsizetype begin = _at;
    bool building = false;
    // Appends the piece [begin, end) to the cell being built. `begin` is not moved here, so a
    // caller that goes on with the same cell must set it afterwards.
    const auto take = [&](qsizetype end) {
        if (!building) {
            _built.emplace_back();
            building = true;
        }
        _built.back().append(_text.sliced(begin, end - begin));
    };
    const auto end_cell = [&](qsizetype end) {
        if (building) {
            take(end);
            // The view is taken once the string is complete. Later growth of _built moves the
            // QString objects but not their character data, so earlier views stay valid.
            _cells.push_back(_built.back());
            building = false;
        } else {
            _cells.push_back(_text.sliced(begin, end - begin));
        }
    };

    State state = State::cell_start;
    for (qsizetype i = _at; i < size; ++i) {
        const char16_t c = _text[i].unicode();
        switch (state) {
        case State::cell_start:
            begin = i;
            if (c == QUOTE) {
                begin = i + 1;
                state = State::quoted;
                break;
            }
            // Falls through so that the first character is itself tested: a comma or break here
            // ends an empty cell.
            state = State::bare;
            [[fallthrough]];
        case State::bare:
        case State::after_closing_quote:
            if (c == COMMA) {
                end_cell(i);
                state = State::cell_start;
            } else if (is_break(c)) {
                end_cell(i);
                _at = after_break(i);
                return true;
            }
            break;
        case State::quoted:
            if (c == QUOTE)
                state = State::quote_in_quoted;
            break;
        case State::quote_in_quoted:
            // In "a""b" the second inner quote is at 3: [1, 3) is taken as a", and `begin` moves
            // to 4 for the rest, giving a"b.
            if (c == QUOTE) {
                // Keeps one of the two quotes.
                take(i);
                begin = i + 1;
                state = State::quoted;
            } else if (c == COMMA) {
                // Ends at i - 1 to leave out the closing quote.
                end_cell(i - 1);
                state = State::cell_start;
            } else if (is_break(c)) {
                end_cell(i - 1);
                _at = after_break(i);
                return true;
            } else {
                // For "a"b the piece a is taken without its quote and b joins it, giving ab.
                // Further quotes in this cell are plain characters.
                take(i - 1);
                begin = i;
                state = State::after_closing_quote;
            }
            break;
        }
    }

    // The text ends inside this row.
    switch (state) {
    // The text ended right after a comma, so one more empty cell follows: "a," has two cells.
    case State::cell_start:
        _cells.emplace_back();
        break;
    case State::quote_in_quoted:
        end_cell(size - 1);
        break;
    case State::bare:
    case State::quoted:
    case State::after_closing_quote:
        end_cell(size);
        break;
    }
    _at = size;
    return true;
}

QList<QStringList> parse_rows(QStringView text)
{
    QList<QStringList> rows;
    RowReader reader(text);
    while (reader.next()) {
        QStringList row;
        row.reserve(qsizetype(reader.cells().size()));
        // The cells are copied because the next call to next() ends the life of the views.
        for (const QStringView cell : reader.cells())
            row.append(cell.toString());
        rows.append(row);
    }
    return rows;
}

} // namespace zelmo::csv_format
