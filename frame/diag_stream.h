// DiagStream: the one diagnostics log of the process.
//
// A message is a chain of pieces written with operator<<. Its first text
// piece may start with a level prefix ("FATAL: " 0, "ERROR: " 1,
// "WARNING: " 2, "INFO: " 3, "DEBUG: " 4, "SKIP: " 5); a message without a
// prefix has level 4. The piece that contains "[end-entry]" ends the message.
// Every piece goes at once to the console (standard output, prefix and marker
// taken off) and, when the message's level passes the filter, to an XML file
// in the Delft-FEWS Published Interface diagnostics format, version 1.2.
//
// Inside an OpenMP parallel region each thread assembles its message apart
// and the finished message is written whole under one lock, so threads never
// interleave inside a line.
#pragma once

#include <fstream>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kEndEntry = "[end-entry]";

class DiagStream {
public:
    // Opens the file (created or truncated) and writes the XML head and the
    // start line. Falls back to "Orvan_Diag.xml" in the working directory;
    // throws ModelError 320 when that cannot be opened either. The console
    // is standard output; tests may hand another stream.
    DiagStream(const std::string& fileName, int levelFilter, std::ostream& console = std::cout);
    ~DiagStream();

    DiagStream(const DiagStream&) = delete;
    DiagStream& operator=(const DiagStream&) = delete;

    DiagStream& operator<<(const char* text);
    DiagStream& operator<<(const std::string& text);
    DiagStream& operator<<(std::string_view text);
    DiagStream& operator<<(char value);
    DiagStream& operator<<(int value);
    DiagStream& operator<<(unsigned int value);
    DiagStream& operator<<(long value);
    DiagStream& operator<<(unsigned long value);
    DiagStream& operator<<(long long value);
    DiagStream& operator<<(unsigned long long value);
    DiagStream& operator<<(float value);
    DiagStream& operator<<(double value);
    DiagStream& operator<<(const void* value);
    DiagStream& operator<<(decltype(std::setw(0)) manip);
    DiagStream& operator<<(decltype(std::setfill('x')) manip);

    // Writes the finish line and "</Diag>" and closes the file. Runs once;
    // later calls do nothing.
    void Close();

    const std::string& FileName() const { return fileName_; }
    int LevelFilter() const { return levelFilter_; }

private:
    enum class PieceKind { Text, Char, Int, UInt, Long, ULong, LongLong, ULongLong, Float, Double, Pointer, SetW, SetFill };
    struct Piece {
        PieceKind kind;
        std::string text;
        long long i = 0;
        unsigned long long u = 0;
        double d = 0.0;
        const void* p = nullptr;
    };

    void Text(std::string_view text);
    void WriteXmlPiece(std::string_view piece);
    void CloseOpenMessage();
    void StartElement();
    template <typename T>
    void Value(T value);
    template <typename Manip>
    void Manipulator(Manip manip);
    void Replay(const Piece& piece);
    // Collects a piece of a thread inside a parallel region; returns true
    // when the piece was taken (and, if it ended the message, emitted).
    bool Buffer(Piece piece);

    int processNumber_ = 0;
    std::ofstream file_;
    std::ostream& console_;
    bool atEntryStart_ = true;
    bool suppressed_ = false;
    int currentLevel_ = 0;
    std::string lastText_;
    std::string fileName_;
    int levelFilter_ = 4;
    bool closed_ = false;
    std::mutex emitMutex_;
};

// Escapes a text for the description attribute: & < > ' " become entities,
// a newline becomes ";", runs of three or more "-" become "--", other control
// characters and bytes that are not UTF-8 become "?".
std::string EscapeDiagText(std::string_view text);

// Local time as YYYY-MM-DDTHH:MM:SS.
std::string DiagTimeStamp();
