/*
 * Allocates the zero-filled matrices and stacks of the model objects and ties each to an owner
 * that frees it. The matrix function asks BlockRows how to cut the rows into blocks, allocates
 * them one by one and points the row table into them; Matrix3D uses one block per plane instead.
 * Every piece is given to the owner as soon as it exists, so a failure part way, which leaves
 * through Fail, frees what was already made.
 */
#include "frame/memory_handling.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"

namespace {

int64_t RowBytes(int64_t ncols)
{
    // The extra element is column 0: 99 columns take 800 bytes.
    return 8 * (ncols + 1);
}

// calloc of n elements of type T; null on failure or on a size that cannot
// be represented.
template <typename T>
T* ZeroFilled(int64_t n)
{
    // calloc may return null for a zero size, which callers would take for exhausted memory.
    if (n <= 0) n = 1;
    return static_cast<T*>(std::calloc(static_cast<size_t>(n), sizeof(T)));
}

}  // namespace

// ---------------------------------------------------------------- Grid2D

// A moved-from owner is empty; the view's row table moves with the owner.
Grid2D::Grid2D(Grid2D&& other) noexcept { *this = std::move(other); }

Grid2D& Grid2D::operator=(Grid2D&& other) noexcept
{
    // Without this test a self-move would free the matrix it is meant to keep.
    if (this != &other) {
        Release();
        table_ = std::move(other.table_);
        blocks_ = std::move(other.blocks_);
        blockRows_ = std::move(other.blockRows_);
        // Moving the table's owner leaves the table where it is, so the copied raw pointer stays
        // valid.
        view_ = other.view_;
        first_ = other.first_;
        last_ = other.last_;
        ncols_ = other.ncols_;
        tableEntries_ = other.tableEntries_;
        other.blocks_.clear();
        other.blockRows_.clear();
        other.view_ = nullptr;
        other.first_ = other.last_ = other.ncols_ = other.tableEntries_ = 0;
    }
    return *this;
}

void Grid2D::Release() noexcept
{
    // Copies of the view or of row pointers held elsewhere dangle from here on.
    blocks_.clear();
    blockRows_.clear();
    table_.reset();
    view_ = nullptr;
    first_ = last_ = ncols_ = tableEntries_ = 0;
}

// --------------------------------------------------------------- Stack3D

Stack3D::Stack3D(Stack3D&& other) noexcept { *this = std::move(other); }

Stack3D& Stack3D::operator=(Stack3D&& other) noexcept
{
    if (this != &other) {
        Release();
        table_ = std::move(other.table_);
        rowTables_ = std::move(other.rowTables_);
        blocks_ = std::move(other.blocks_);
        view_ = other.view_;
        i1_ = other.i1_;
        i2_ = other.i2_;
        j1_ = other.j1_;
        j2_ = other.j2_;
        k_ = other.k_;
        tableEntries_ = other.tableEntries_;
        other.rowTables_.clear();
        other.blocks_.clear();
        other.view_ = nullptr;
        other.i1_ = other.i2_ = other.j1_ = other.j2_ = other.k_ = other.tableEntries_ = 0;
    }
    return *this;
}

void Stack3D::Release() noexcept
{
    blocks_.clear();
    rowTables_.clear();
    table_.reset();
    view_ = nullptr;
    i1_ = i2_ = j1_ = j2_ = k_ = tableEntries_ = 0;
}

// ------------------------------------------------------- memory_handling

double memory_handling::CeilLog2(double x)
{
    // Halving never brings infinity down to 1, so the loop below would not end.
    if (std::isinf(x)) return x > 0.0 ? x : 0.0;
    double k = 0.0;
    while (x > 1.0) {
        x *= 0.5;
        k += 1.0;
    }
    return k;
}

bool memory_handling::RowTooLong(int64_t ncols)
{
    return RowBytes(ncols) + kBlockOverhead > kMaxBlockBytes;
}

std::vector<int64_t> memory_handling::BlockRows(int64_t first, int64_t last, int64_t ncols)
{
    std::vector<int64_t> rows;
    if (last < first) return rows;
    const int64_t r = RowBytes(ncols);
    // T counts one row more than the matrix has, so the first pass never
    // takes the shortcut below: F is a tenth of T.
    const int64_t t = (last - first + 2) * r;
    // Once the bytes left are at most this tenth, they go into one last block instead of ever
    // smaller ones.
    const int64_t f = t / 10;
    int64_t c = first;
    int64_t s = t;
    while (true) {
        // Each pass aims at the largest power of two below the remaining bytes plus overhead. Rows
        // 1..100 of 99 columns (800 bytes each) start with s = 80800, so k = 17 and a 65536-byte
        // block takes 81 rows. The 19 left (15200 bytes) give an 8192-byte block with 10 rows, and
        // the last 9 (7200 bytes, under the tenth of 8080) end the list: 81, 10, 9.
        const double k = CeilLog2(static_cast<double>(s + kBlockOverhead));
        const double powK = std::ldexp(1.0, static_cast<int>(k));
        const double powKm1 = std::ldexp(1.0, static_cast<int>(k) - 1);
        // The second condition ends the list when not even one row plus overhead fits the next
        // block size.
        if ((s <= f && powK < static_cast<double>(kMaxBlockBytes)) || static_cast<double>(r + kBlockOverhead) > powKm1) {
            rows.push_back(last - c + 1);
            return rows;
        }
        // The cap matters at 2^31, which less the overhead is still above kMaxBlockBytes.
        const int64_t b = std::min<int64_t>(static_cast<int64_t>(powKm1) - kBlockOverhead, kMaxBlockBytes);
        const int64_t n = std::max<int64_t>(b / r, 1);
        rows.push_back(n);
        c += n;
        s = (last - c + 1) * r;
        // Reached with 0 when the first pass, which counted one row too many, already took every
        // row, as with 81 rows of 99 columns.
        if (s <= 0) return rows;
    }
}

Grid2D memory_handling::matrix(int64_t first, int64_t last, int64_t /*firstColumn*/, int64_t ncols, int64_t capacity)
{
    if (RowTooLong(ncols)) Fail(err::kMemoryExhausted, "too long matrix rows");

    Grid2D grid;
    // The table is indexed by the row number itself, hence the entry for row 0. With last 100,
    // capacity 250 gives 251 entries, while capacity 0 or 50 gives 101.
    const int64_t entries = (capacity > 0 ? std::max(capacity, last) : last) + 1;
    grid.table_.reset(ZeroFilled<double*>(entries));
    if (!grid.table_) Fail(err::kMemoryExhausted, "memory allocation error 1 in matrix()");
    grid.view_ = grid.table_.get();
    grid.tableEntries_ = entries;
    grid.first_ = first;
    grid.last_ = last;
    grid.ncols_ = ncols;

    const int64_t rowLength = ncols + 1;
    int64_t row = first;
    for (const int64_t n : BlockRows(first, last, ncols)) {
        double* block = ZeroFilled<double>(n * rowLength);
        if (block == nullptr) Fail(err::kMemoryExhausted, "memory allocation error 2 in matrix()");
        grid.blocks_.emplace_back(block);
        grid.blockRows_.push_back(n);
        // Rows are evenly spaced only within a block; stepping from one block's last row to the
        // next must go through the table.
        for (int64_t i = 0; i < n; ++i) grid.view_[row + i] = block + i * rowLength;
        row += n;
    }
    return grid;
}

void memory_handling::FreeMatrix(Grid2D& grid)
{
    grid.Release();
}

void memory_handling::FreeMatrix(Grid2D& grid, int64_t /*first*/, int64_t /*last*/, int64_t /*firstColumn*/,
                                 int64_t ncols, int64_t /*capacity*/)
{
    // Tested before the row length, so an empty owner passes whatever ncols says.
    if (!grid) return;
    if (RowTooLong(ncols)) Fail(err::kMemoryExhausted, "too long matrix rows");
    grid.Release();
}

Stack3D memory_handling::Matrix3D(int64_t i1, int64_t i2, int64_t j1, int64_t j2, int64_t k, int64_t capacity)
{
    Stack3D stack;
    const int64_t entries = (capacity > 0 ? std::max(capacity, i2) : i2) + 1;
    stack.table_.reset(ZeroFilled<double**>(entries));
    if (!stack.table_) Fail(err::kMemoryExhausted, "memory allocation error (1) in 3_d_matrix()");
    stack.view_ = stack.table_.get();
    stack.tableEntries_ = entries;
    stack.i1_ = i1;
    stack.i2_ = i2;
    stack.j1_ = j1;
    stack.j2_ = j2;
    stack.k_ = k;

    const int64_t levels = k + 1;
    for (int64_t i = i1; i <= i2; ++i) {
        double** rowTable = ZeroFilled<double*>(j2 + 1);
        if (rowTable == nullptr) Fail(err::kMemoryExhausted, "memory allocation error (2) in 3_d_matrix()");
        stack.rowTables_.emplace_back(rowTable);
        double* block = ZeroFilled<double>((j2 + 1) * levels);
        if (block == nullptr) Fail(err::kMemoryExhausted, "memory allocation error (3) in 3_d_matrix()");
        stack.blocks_.emplace_back(block);
        // Set even when j1 is above 0. With j1 = 2, j2 = 4 and k = 5 the block has 30 doubles,
        // entries 2, 3 and 4 point at offsets 12, 18 and 24, and entry 1 stays null.
        rowTable[0] = block;
        for (int64_t j = std::max<int64_t>(j1, 0); j <= j2; ++j) rowTable[j] = block + j * levels;
        stack.view_[i] = rowTable;
    }
    return stack;
}

void memory_handling::FreeMatrix3D(Stack3D& stack)
{
    stack.Release();
}

std::vector<char> memory_handling::AllocBuffer(int size, unsigned identifier)
{
    try {
        // A negative size gives an empty buffer rather than a huge unsigned one.
        return std::vector<char>(static_cast<size_t>(std::max(size, 0)), '\0');
    } catch (const std::bad_alloc&) {
    }
    // Reached only after a failed allocation; it does not return, so no return value is needed.
    memory_handling::MemoryError(identifier);
}

void memory_handling::MemoryError(unsigned identifier)
{
    Fail(err::kModelObjectMemory, "memory allocation error in ", moduleName, " (", identifier, ")");
}
