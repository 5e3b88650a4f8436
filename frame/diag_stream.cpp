/*
 * Turns a chain of stream pieces into console text and entries of an XML log. A piece is first
 * offered to Buffer, which keeps it while the thread is in parallel work and replays the whole
 * message under a lock once the end marker arrives; otherwise it goes straight to Text, Value or
 * Manipulator. These write to the console whatever the level and let WriteXmlPiece decide whether
 * an entry opens, continues or is filtered out. The state of the current message (atEntryStart_,
 * suppressed_, currentLevel_) belongs to the stream, so pieces of two messages must not be mixed.
 */
#include "frame/diag_stream.h"


#include <array>
#include <ctime>
#include <sstream>

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/parallel_team.h"

namespace {

// Searched for within a single text piece, so a marker split over two pieces does not end a
// message.
constexpr std::string_view kMarker = "[end-entry]";
constexpr const char* kDefaultFileName = "Orvan_Diag.xml";
// The index of a prefix is its level, so the order must stay: "WARNING: " at index 2 gives level
// 2.
constexpr std::array<std::string_view, 5> kPrefixes = {"FATAL: ", "ERROR: ", "WARNING: ", "INFO: ", "DEBUG: "};
constexpr std::string_view kSkipPrefix = "SKIP: ";

std::string WithoutMarkers(std::string_view text)
{
    std::string out(text);
    for (auto pos = out.find(kMarker); pos != std::string::npos; pos = out.find(kMarker, pos)) {
        out.erase(pos, kMarker.size());
    }
    return out;
}

// Length of a valid UTF-8 sequence starting at text[i], or 0 if invalid.
size_t Utf8SequenceLength(std::string_view text, size_t i)
{
    // The lead byte gives the length, the first value bits and the smallest value that needs this
    // length. For E2 82 AC that is 3 bytes, 0x2 and 0x800; the two following bytes add six bits
    // each and give 0x20AC.
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = 0;
    unsigned int minValue = 0;
    unsigned int value = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2; minValue = 0x80; value = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3; minValue = 0x800; value = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4; minValue = 0x10000; value = c & 0x07u;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0u) != 0x80u) return 0;
        value = (value << 6) | (cc & 0x3Fu);
    }
    // Refuses values written with more bytes than they need, such as E0 80 80, values above the
    // Unicode range, and surrogates.
    if (value < minValue || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string EscapeDiagText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    // Counts within one call only, so a run that continues in the next piece starts again from
    // zero. "a----b" becomes "a--b".
    size_t dashRun = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-') {
            // A run of three or more dashes is shortened to two.
            if (++dashRun <= 2) out += c;
            continue;
        }
        dashRun = 0;
        const auto uc = static_cast<unsigned char>(c);
        switch (c) {
            case '&': out += "&amp;"; continue;
            case '\n': out += ';'; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '\'': out += "&apos;"; continue;
            case '"': out += "&quot;"; continue;
            case '\t': out += c; continue;
            default: break;
        }
        if (uc < 0x20 || uc == 0x7F) {
            out += '?';
        } else if (uc < 0x80) {
            out += c;
        } else if (const size_t n = Utf8SequenceLength(text, i); n > 0) {
            // The whole sequence is copied at once; i moves n - 1 further because the loop adds
            // the last step itself.
            out.append(text.substr(i, n));
            i += n - 1;
        } else {
            out += '?';
        }
    }
    return out;
}

std::string DiagTimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

DiagStream::DiagStream(const std::string& fileName, int levelFilter, std::ostream& console)
    : console_(console), fileName_(fileName.empty() ? kDefaultFileName : fileName), levelFilter_(levelFilter)
{
    // Opening truncates, so the log of an earlier run under the same name is lost.
    file_.open(fileName_, std::ios::out | std::ios::trunc);
    if (!file_.is_open()) {
        console_ << "(mpi-rank " << std::setw(2) << processNumber_ << ") "
                 << "\n ----- Warning -----\n error opening diagnostics output file " << fileName_ << '\n'
                 << std::flush;
        console_ << "(mpi-rank " << std::setw(2) << processNumber_ << ") "
                 << "\nusing default name Orvan_Diag.xml in actual working directory\n -------------------\n\n"
                 << '\n' << std::flush;
        fileName_ = kDefaultFileName;
        // The failed open left the fail bit set, and later writes depend on good().
        file_.clear();
        file_.open(fileName_, std::ios::out | std::ios::trunc);
        if (!file_.is_open()) {
            console_ << "(mpi-rank " << std::setw(2) << processNumber_ << ") "
                     << "Error opening diagnostics output file " << fileName_ << '\n' << std::flush;
            throw ModelError{err::kNoDiagnosticsFile};
        }
    }
    // The head and the start line are written whatever the level filter is; the root element stays
    // open until Close.
    file_ << "<?xml version='1.0' encoding='UTF-8'?>\n"
          << "<Diag version=\"1.2\" xmlns=\"http://www.wldelft.nl/fews/PI\" \n"
          << "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" \n"
          << "xsi:schemaLocation=\"http://www.wldelft.nl/fews/PI "
             "http://fews.wldelft.nl/schemas/version1.0/pi-schemas/pi_diag.xsd\"> \n"
          << "\t<line level=\"3\" description= \"Orvan start at " << DiagTimeStamp() << "\"/>\n"
          << std::flush;
}

// Does not call Close, so the finish line and the closing root tag are there only if the owner
// called it before.
DiagStream::~DiagStream() = default;

void DiagStream::Close()
{
    if (closed_) return;
    closed_ = true;
    if (file_.good()) {
        // A message still waiting for its marker gets its attribute and element ended here, so
        // that the finish line does not land inside them.
        if (!atEntryStart_ && !suppressed_) file_ << "\"/>\n";
        file_ << "\t<line level=\"3\" description= \"Orvan finished at " << DiagTimeStamp() << "\"/>\n";
        file_ << "</Diag>\n";
        file_.close();
    }
}

// Leaves atEntryStart_ and suppressed_ as they are; the caller sets them for the message that
// follows.
void DiagStream::CloseOpenMessage()
{
    if (!atEntryStart_ && !suppressed_ && file_.good() && !closed_) {
        file_ << "\"/>\n" << std::flush;
    }
}

void DiagStream::StartElement()
{
    // Lower numbers are more severe: with filter 3, level 3 is written and level 4 is not.
    suppressed_ = currentLevel_ > levelFilter_;
    if (!suppressed_ && file_.good() && !closed_) {
        file_ << "\t<line level=\"" << currentLevel_ << "\" description= \"";
    }
}

// Updates the message state and leaves the escaped text in lastText_ for Text to write. Value and
// Manipulator pass an empty piece just to have an entry opened at level 4 when the message starts
// with them.
void DiagStream::WriteXmlPiece(std::string_view piece)
{
    std::string_view rest = piece;
    int prefixLevel = -1;
    for (size_t level = 0; level < kPrefixes.size(); ++level) {
        if (rest.starts_with(kPrefixes[level])) {
            prefixLevel = static_cast<int>(level);
            rest.remove_prefix(kPrefixes[level].size());
            break;
        }
    }
    if (prefixLevel >= 0) {
        // Must run before StartElement, which overwrites the suppressed_ of the old message. A
        // prefix in mid-message thus begins a new entry: "INFO: a" followed by "ERROR: b" gives
        // two.
        CloseOpenMessage();
        currentLevel_ = prefixLevel;
        StartElement();
        atEntryStart_ = false;
    } else if (rest.starts_with(kSkipPrefix)) {
        // A visible message left open is closed first, so the file stays well formed.
        CloseOpenMessage();
        rest.remove_prefix(kSkipPrefix.size());
        currentLevel_ = 5;
        suppressed_ = true;
        atEntryStart_ = false;
    } else if (atEntryStart_) {
        currentLevel_ = 4;
        StartElement();
        atEntryStart_ = false;
    } else {
        suppressed_ = currentLevel_ > levelFilter_;
    }

    const bool ends = rest.find(kMarker) != std::string_view::npos;
    // The string made by WithoutMarkers lives until the end of this full expression, so the view
    // stays valid during the call. The end of the element is added after escaping, or its quote
    // would become an entity.
    lastText_ = EscapeDiagText(ends ? std::string_view(WithoutMarkers(rest)) : rest);
    if (ends) lastText_ += "\"/>";
}

void DiagStream::Text(std::string_view text)
{
    const bool ends = text.find(kMarker) != std::string_view::npos;
    // The console gets the text unescaped, so newlines and quotes appear there as given.
    std::string consoleCopy = WithoutMarkers(text);
    for (const auto prefix : kPrefixes) {
        if (std::string_view(consoleCopy).starts_with(prefix)) {
            consoleCopy.erase(0, prefix.size());
            break;
        }
    }
    if (std::string_view(consoleCopy).starts_with(kSkipPrefix)) consoleCopy.erase(0, kSkipPrefix.size());
    if (!consoleCopy.empty()) console_ << consoleCopy;

    WriteXmlPiece(text);
    if (!suppressed_ && file_.good() && !closed_) file_ << lastText_;

    if (ends) {
        console_ << '\n' << std::flush;
        if (!suppressed_ && file_.good() && !closed_) file_ << '\n' << std::flush;
        // The next piece opens a new entry, at level 4 unless it brings its own prefix.
        atEntryStart_ = true;
        suppressed_ = false;
    }
}

template <typename T>
void DiagStream::Value(T value)
{
    console_ << value;
    WriteXmlPiece({});
    if (!suppressed_ && file_.good() && !closed_) {
        if constexpr (std::is_same_v<T, char>) {
            // A character can be markup, such as '<', so it is escaped like text; numbers need no
            // escaping.
            file_ << EscapeDiagText(std::string_view(&value, 1));
        } else {
            file_ << value;
        }
    }
}

template <typename Manip>
void DiagStream::Manipulator(Manip manip)
{
    console_ << manip;
    // Comes before the manipulator reaches the file, because an entry opened afterwards would use
    // up the width meant for the next value.
    WriteXmlPiece({});
    if (!suppressed_ && file_.good() && !closed_) file_ << manip;
}

// Casts each widened value back to the type it was written with, so a char prints as a character
// and not as its code. It calls the writing methods directly, since operator<< would buffer the
// pieces again.
void DiagStream::Replay(const Piece& piece)
{
    switch (piece.kind) {
        case PieceKind::Text: Text(piece.text); break;
        case PieceKind::Char: Value(static_cast<char>(piece.i)); break;
        case PieceKind::Int: Value(static_cast<int>(piece.i)); break;
        case PieceKind::UInt: Value(static_cast<unsigned int>(piece.u)); break;
        case PieceKind::Long: Value(static_cast<long>(piece.i)); break;
        case PieceKind::ULong: Value(static_cast<unsigned long>(piece.u)); break;
        case PieceKind::LongLong: Value(piece.i); break;
        case PieceKind::ULongLong: Value(piece.u); break;
        case PieceKind::Float: Value(static_cast<float>(piece.d)); break;
        case PieceKind::Double: Value(piece.d); break;
        case PieceKind::Pointer: Value(piece.p); break;
        case PieceKind::SetW: Manipulator(std::setw(static_cast<int>(piece.i))); break;
        case PieceKind::SetFill: Manipulator(std::setfill(static_cast<char>(piece.i))); break;
    }
}

bool DiagStream::Buffer(Piece piece)
{
    if (!InParallelWork()) return false;
    struct ThreadMessage {
        const DiagStream* owner = nullptr;
        std::vector<Piece> pieces;
    };
    // One buffer per thread is shared by all streams; when a thread turns to another stream,
    // unfinished pieces for the former one are dropped.
    thread_local ThreadMessage message;
    if (message.owner != this) {
        message.owner = this;
        message.pieces.clear();
    }
    // Tested before the move below empties the piece.
    const bool ends = piece.kind == PieceKind::Text && piece.text.find(kMarker) != std::string::npos;
    message.pieces.push_back(std::move(piece));
    if (ends) {
        std::lock_guard<std::mutex> lock(emitMutex_);
        for (const Piece& p : message.pieces) Replay(p);
        message.pieces.clear();
    }
    return true;
}

DiagStream& DiagStream::operator<<(std::string_view text)
{
    // The text is copied into the piece because the caller's characters may be gone by the time it
    // is replayed.
    if (!Buffer(Piece{PieceKind::Text, std::string(text)})) Text(text);
    return *this;
}
DiagStream& DiagStream::operator<<(const char* text) { return *this << std::string_view(text ? text : ""); }
DiagStream& DiagStream::operator<<(const std::string& text) { return *this << std::string_view(text); }

// Stores the value widened in the piece field named by Field. The piece is moved away, so the
// direct path writes the original value.
#define ORVAN_DIAG_VALUE(Type, Kind, Field, Cast)                               \
    DiagStream& DiagStream::operator<<(Type value)                             \
    {                                                                          \
        Piece piece{PieceKind::Kind, {}};                                      \
        piece.Field = static_cast<Cast>(value);                                \
        if (!Buffer(std::move(piece))) Value(value);                           \
        return *this;                                                          \
    }
// A new type needs a PieceKind, a line here and a Replay case that casts back from the same field.
ORVAN_DIAG_VALUE(char, Char, i, long long)
ORVAN_DIAG_VALUE(int, Int, i, long long)
ORVAN_DIAG_VALUE(unsigned int, UInt, u, unsigned long long)
ORVAN_DIAG_VALUE(long, Long, i, long long)
ORVAN_DIAG_VALUE(unsigned long, ULong, u, unsigned long long)
ORVAN_DIAG_VALUE(long long, LongLong, i, long long)
ORVAN_DIAG_VALUE(unsigned long long, ULongLong, u, unsigned long long)
ORVAN_DIAG_VALUE(float, Float, d, double)
ORVAN_DIAG_VALUE(double, Double, d, double)
#undef ORVAN_DIAG_VALUE

DiagStream& DiagStream::operator<<(const void* value)
{
    Piece piece{PieceKind::Pointer, {}};
    piece.p = value;
    if (!Buffer(std::move(piece))) Value(value);
    return *this;
}

DiagStream& DiagStream::operator<<(decltype(std::setw(0)) manip)
{
    // The width is only reachable by applying the manipulator; do so on a scratch stream.
    std::ostringstream probe;
    probe << manip;
    Piece piece{PieceKind::SetW, {}};
    // Kept as a number, for example 8 for setw(8), from which Replay builds the manipulator again.
    piece.i = probe.width();
    if (!Buffer(std::move(piece))) Manipulator(manip);
    return *this;
}

DiagStream& DiagStream::operator<<(decltype(std::setfill('x')) manip)
{
    std::ostringstream probe;
    probe << manip;
    Piece piece{PieceKind::SetFill, {}};
    piece.i = probe.fill();
    if (!Buffer(std::move(piece))) Manipulator(manip);
    return *this;
}
