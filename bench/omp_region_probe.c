/* Counts the parallel regions a program opens: preloaded
 * (LD_PRELOAD=omp_region_probe.so), it stands in front of GCC's OpenMP
 * runtime entries that start a thread team, counts each call and passes it
 * on; at exit it appends the count to the file named by
 * ORVAN_REGION_COUNT_FILE (standard error without it). Built and used by
 * bench/measure_all.sh:
 *
 *   cc -O2 -shared -fPIC -o omp_region_probe.so bench/omp_region_probe.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>

static atomic_long regions;

typedef void (*Body)(void*);
typedef void (*ParallelFn)(Body, void*, unsigned, unsigned);
typedef void (*ParallelLoopFn)(Body, void*, unsigned, long, long, long, long, unsigned);
typedef void (*ParallelLoopRuntimeFn)(Body, void*, unsigned, long, long, long, unsigned);

static void* Next(const char* name)
{
    void* next = dlsym(RTLD_NEXT, name);
    if (next == NULL) {
        fprintf(stderr, "omp_region_probe: %s not found\n", name);
        abort();
    }
    return next;
}

void GOMP_parallel(Body fn, void* data, unsigned threads, unsigned flags)
{
    static ParallelFn next;
    if (next == NULL) next = (ParallelFn)Next("GOMP_parallel");
    atomic_fetch_add(&regions, 1);
    next(fn, data, threads, flags);
}

#define LOOP_ENTRY(name)                                                                                  \
    void name(Body fn, void* data, unsigned threads, long start, long end, long incr, long chunk,        \
              unsigned flags)                                                                             \
    {                                                                                                     \
        static ParallelLoopFn next;                                                                       \
        if (next == NULL) next = (ParallelLoopFn)Next(#name);                                             \
        atomic_fetch_add(&regions, 1);                                                                    \
        next(fn, data, threads, start, end, incr, chunk, flags);                                          \
    }
LOOP_ENTRY(GOMP_parallel_loop_static)
LOOP_ENTRY(GOMP_parallel_loop_dynamic)
LOOP_ENTRY(GOMP_parallel_loop_guided)
LOOP_ENTRY(GOMP_parallel_loop_nonmonotonic_dynamic)
LOOP_ENTRY(GOMP_parallel_loop_nonmonotonic_guided)

void GOMP_parallel_loop_runtime(Body fn, void* data, unsigned threads, long start, long end, long incr,
                                unsigned flags)
{
    static ParallelLoopRuntimeFn next;
    if (next == NULL) next = (ParallelLoopRuntimeFn)Next("GOMP_parallel_loop_runtime");
    atomic_fetch_add(&regions, 1);
    next(fn, data, threads, start, end, incr, flags);
}

__attribute__((destructor)) static void Report(void)
{
    const char* name = getenv("ORVAN_REGION_COUNT_FILE");
    FILE* out = name != NULL ? fopen(name, "a") : NULL;
    fprintf(out != NULL ? out : stderr, "%ld\n", atomic_load(&regions));
    if (out != NULL) fclose(out);
}
