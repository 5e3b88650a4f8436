// memory_handling: the root of the class spine (memory_handling ->
// modelobject -> teilmodellklasse). It makes the grids and stacks every model
// object works on and reports exhausted memory.
//
// A grid in memory is a table of row pointers for rows first..last (1-based,
// row 1 is the first data row of a grid file, i.e. the north), each row
// holding the columns 0..ncols of which 1..ncols carry cells; column 0 exists
// and is zero. Table entries outside first..last are null. Rows lie in a few
// contiguous zero-filled blocks cut by the block rule below, so a matrix is a
// handful of allocations and none exceeds kMaxBlockBytes.
//
// The view (double**) is what every cell loop uses; it is owned by a Grid2D,
// which remembers first, last and ncols, so a release can never walk other
// numbers than the allocation did. Stacks (double***, indexed row, column,
// level) are owned by a Stack3D in the same way.
//
// Errors thrown: 1 (row too long, a table or block not allocated), 81
// (MemoryError).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

class DiagStream;

// No single block of a matrix is larger than this many bytes.
inline constexpr int64_t kMaxBlockBytes = 2147480000;
// Bytes kept free of every power-of-two block size for the allocator.
inline constexpr int64_t kBlockOverhead = 24;

namespace memdetail {
struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
}  // namespace memdetail

// Owner of one matrix made by memory_handling::matrix. Movable, not copyable;
// the row table (and so the view) keeps its address for the owner's
// lifetime, moves included. The destructor only frees memory.
class Grid2D {
public:
    Grid2D() = default;
    Grid2D(Grid2D&& other) noexcept;
    Grid2D& operator=(Grid2D&& other) noexcept;
    Grid2D(const Grid2D&) = delete;
    Grid2D& operator=(const Grid2D&) = delete;
    ~Grid2D() = default;

    // The row table; null when nothing is allocated.
    double** rows() const { return view_; }
    double* operator[](int64_t row) const { return view_[row]; }
    explicit operator bool() const { return view_ != nullptr; }

    // Address of the view pointer, for the grid table's "address of the
    // owner's matrix pointer". Valid while this owner object lives at its
    // place (a move gives the new owner its own address).
    double*** viewAddress() { return &view_; }

    int64_t first() const { return first_; }
    int64_t last() const { return last_; }
    int64_t ncols() const { return ncols_; }
    // Number of entries of the row table.
    int64_t tableEntries() const { return tableEntries_; }
    // Rows per block, in order from the first row.
    const std::vector<int64_t>& blockRows() const { return blockRows_; }

    // Frees the blocks and the table; the owner is empty afterwards.
    void Release() noexcept;

private:
    friend class memory_handling;

    std::unique_ptr<double*, memdetail::FreeDeleter> table_;
    std::vector<std::unique_ptr<double, memdetail::FreeDeleter>> blocks_;
    std::vector<int64_t> blockRows_;
    double** view_ = nullptr;
    int64_t first_ = 0;
    int64_t last_ = 0;
    int64_t ncols_ = 0;
    int64_t tableEntries_ = 0;
};

// Owner of one stack made by memory_handling::Matrix3D: a plane table for
// i1..i2 (the grid row), each plane a table of j2 + 1 pointers (the column)
// into one zero-filled block of (j2 + 1) x (k + 1) doubles (the levels
// 0..k). Entry 0 of a plane always points at the block's start.
class Stack3D {
public:
    Stack3D() = default;
    Stack3D(Stack3D&& other) noexcept;
    Stack3D& operator=(Stack3D&& other) noexcept;
    Stack3D(const Stack3D&) = delete;
    Stack3D& operator=(const Stack3D&) = delete;
    ~Stack3D() = default;

    double*** planes() const { return view_; }
    double** operator[](int64_t i) const { return view_[i]; }
    explicit operator bool() const { return view_ != nullptr; }
    double**** viewAddress() { return &view_; }

    int64_t firstPlane() const { return i1_; }
    int64_t lastPlane() const { return i2_; }
    int64_t firstRow() const { return j1_; }
    int64_t lastRow() const { return j2_; }
    int64_t lastLevel() const { return k_; }
    int64_t tableEntries() const { return tableEntries_; }

    void Release() noexcept;

private:
    friend class memory_handling;

    using RowTable = std::unique_ptr<double*, memdetail::FreeDeleter>;
    using Block = std::unique_ptr<double, memdetail::FreeDeleter>;

    std::unique_ptr<double**, memdetail::FreeDeleter> table_;
    std::vector<RowTable> rowTables_;
    std::vector<Block> blocks_;
    double*** view_ = nullptr;
    int64_t i1_ = 0;
    int64_t i2_ = 0;
    int64_t j1_ = 0;
    int64_t j2_ = 0;
    int64_t k_ = 0;
    int64_t tableEntries_ = 0;
};

class memory_handling {
public:
    virtual ~memory_handling() = default;

    memory_handling(const memory_handling&) = delete;
    memory_handling& operator=(const memory_handling&) = delete;

    // A stack for planes i1..i2, rows j1..j2 of each plane and levels 0..k.
    // A positive capacity sizes the plane table (at least i2 + 1 entries).
    virtual Stack3D Matrix3D(int64_t i1, int64_t i2, int64_t j1, int64_t j2, int64_t k, int64_t capacity);
    // Frees the stack; an empty owner does nothing.
    virtual void FreeMatrix3D(Stack3D& stack);

    // A zero-filled matrix for rows first..last and columns 0..ncols (the
    // first column is ignored: rows always start at column 0). With a
    // positive capacity the row table has max(capacity, last) + 1 entries,
    // otherwise last + 1.
    virtual Grid2D matrix(int64_t first, int64_t last, int64_t firstColumn, int64_t ncols, int64_t capacity);
    // Frees the matrix by the numbers its owner remembers; an empty owner
    // does nothing.
    virtual void FreeMatrix(Grid2D& grid);
    // The release as existing callers write it: repeats the row-length check
    // on the given ncols (code 1, as at allocation) and then frees the matrix
    // by the numbers its owner remembers, whatever the others say.
    virtual void FreeMatrix(Grid2D& grid, int64_t first, int64_t last, int64_t firstColumn, int64_t ncols,
                            int64_t capacity);

    // A zero-filled byte buffer; MemoryError(identifier) when it cannot be
    // had. Model objects pass identifier 1.
    virtual std::vector<char> AllocBuffer(int size, unsigned identifier);
    // "FATAL: memory allocation error in <module name> (<identifier>)", 81.
    [[noreturn]] virtual void MemoryError(unsigned identifier);

    // 0 for x <= 1, else the smallest k with 2^k >= x (the number of
    // halvings that bring x to at most 1).
    static double CeilLog2(double x);

    // The block rule: the number of rows in each block of a matrix of rows
    // first..last with ncols columns, first block first. Expects a valid row
    // length (see RowTooLong); an empty range gives no blocks.
    static std::vector<int64_t> BlockRows(int64_t first, int64_t last, int64_t ncols);
    // True when 8 x (ncols + 1) + 24 exceeds kMaxBlockBytes.
    static bool RowTooLong(int64_t ncols);

    DiagStream* GetLog() const { return log; }
    const std::string& GetModuleName() const { return moduleName; }

protected:
    memory_handling() = default;
    explicit memory_handling(DiagStream* diagLog) : log(diagLog) {}

    // One FATAL entry (when a log is set) and the code thrown.
    template <typename... Pieces>
    [[noreturn]] void Fail(int code, const Pieces&... pieces) const;

    int initialized = 0;
    DiagStream* log = nullptr;
    std::string moduleName;
};

#include "frame/model_error.h"

template <typename... Pieces>
[[noreturn]] void memory_handling::Fail(int code, const Pieces&... pieces) const
{
    fatal(log, code, pieces...);
}
