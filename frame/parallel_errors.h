// How an error leaves a parallel region (frame/parallel.h): the first error
// code of the loop bodies is kept and raised after the region on the calling
// thread.
#pragma once

#include <atomic>
#include <new>

#include "frame/error_codes.h"
#include "frame/model_error.h"

class ParallelErrors {
public:
    // Keeps `code` when no code is kept yet. A code of 0 would read as "no
    // error" and is kept as 103.
    void Record(int code) noexcept
    {
        int expected = 0;
        code_.compare_exchange_strong(expected, code != 0 ? code : err::kForeignException,
                                      std::memory_order_relaxed);
    }

    bool Any() const noexcept { return code_.load(std::memory_order_relaxed) != 0; }
    int Code() const noexcept { return code_.load(std::memory_order_relaxed); }

    // Runs `body`; an exception it throws is recorded, not propagated.
    template <typename Body>
    void Capture(Body&& body) noexcept
    {
        try {
            body();
        } catch (const ModelError& error) {
            Record(error.code);
        } catch (const std::bad_alloc&) {
            Record(err::kMemoryExhausted);
        } catch (...) {
            Record(err::kForeignException);
        }
    }

    // Throws ModelError with the kept code, if any. Call after the region.
    void RethrowIfAny() const
    {
        if (const int code = Code(); code != 0) {
            throw ModelError{code};
        }
    }

private:
    std::atomic<int> code_{0};
};
