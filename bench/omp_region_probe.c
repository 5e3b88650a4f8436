/* Counts the parallel regions a program opens: preloaded
 * (LD_PRELOAD=omp_region_probe.so), it stands in front of GCC's OpenMP
 * runtime entries that start a thread team, counts each call and passes it
 * on; at exit it appends the count to the file named by
 * ORVAN_REGION_COUNT_FILE (standard error without it). With
 * ORVAN_REGION_SITES naming a file it also writes there, per outlined region
 * body, its count, the seconds the calling thread spent in its regions, its
 * object file and its offset in that file, so that
 * `addr2line -f -C -e <object> <offset>` names the loop. Built and used by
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
#include <time.h>

static atomic_long regions;

/* The region bodies seen, by address: a small open-addressed table, enough
 * for the few hundred loops of a program. */
enum { kSites = 1024 };
static _Atomic(void*) siteBody[kSites];
static atomic_long siteCount[kSites];
static atomic_long siteNanoseconds[kSites];

static long Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

/* Counts a region of `body` and returns its slot (-1 when the table is
 * full), where the region's time is added after it. */
static int CountSite(void* body)
{
    unsigned long h = ((unsigned long)body >> 4) % kSites;
    for (int probe = 0; probe < kSites; ++probe, h = (h + 1) % kSites) {
        void* seen = atomic_load(&siteBody[h]);
        if (seen == NULL) {
            void* expected = NULL;
            if (atomic_compare_exchange_strong(&siteBody[h], &expected, body) || expected == body) {
                atomic_fetch_add(&siteCount[h], 1);
                return (int)h;
            }
            continue;
        }
        if (seen == body) {
            atomic_fetch_add(&siteCount[h], 1);
            return (int)h;
        }
    }
    return -1;
}

static void AddTime(int site, long start)
{
    if (site >= 0) atomic_fetch_add(&siteNanoseconds[site], Now() - start);
}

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
    const int site = CountSite((void*)fn);
    const long start = Now();
    next(fn, data, threads, flags);
    AddTime(site, start);
}

#define LOOP_ENTRY(name)                                                                                  \
    void name(Body fn, void* data, unsigned threads, long start, long end, long incr, long chunk,        \
              unsigned flags)                                                                             \
    {                                                                                                     \
        static ParallelLoopFn next;                                                                       \
        if (next == NULL) next = (ParallelLoopFn)Next(#name);                                             \
        atomic_fetch_add(&regions, 1);                                                                    \
        const int site = CountSite((void*)fn);                                                            \
        const long began = Now();                                                                         \
        next(fn, data, threads, start, end, incr, chunk, flags);                                          \
        AddTime(site, began);                                                                             \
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
    const int site = CountSite((void*)fn);
    const long began = Now();
    next(fn, data, threads, start, end, incr, flags);
    AddTime(site, began);
}

__attribute__((destructor)) static void Report(void)
{
    const char* name = getenv("ORVAN_REGION_COUNT_FILE");
    FILE* out = name != NULL ? fopen(name, "a") : NULL;
    fprintf(out != NULL ? out : stderr, "%ld\n", atomic_load(&regions));
    if (out != NULL) fclose(out);
    const char* sitesName = getenv("ORVAN_REGION_SITES");
    FILE* sites = sitesName != NULL ? fopen(sitesName, "w") : NULL;
    if (sites == NULL) return;
    for (int i = 0; i < kSites; ++i) {
        void* body = atomic_load(&siteBody[i]);
        Dl_info info;
        if (body == NULL || dladdr(body, &info) == 0 || info.dli_fname == NULL) continue;
        fprintf(sites, "%ld %.6f %s 0x%lx\n", atomic_load(&siteCount[i]), atomic_load(&siteNanoseconds[i]) * 1e-9,
                info.dli_fname,
                (unsigned long)((char*)body - (char*)info.dli_fbase));
    }
    fclose(sites);
}
