#include "internal/terminal/output/jq_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "internal/terminal/output/jq.h"

namespace vn::terminal {

namespace detail {
std::size_t jqMemoryBudget = 0;
}  // namespace detail

namespace jqengine {

namespace {
thread_local Meter* meter = nullptr;

std::size_t machineMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(size);
}

// Where the machine does not say how much it has.
constexpr std::size_t kUnknownMachine = std::size_t{1} << 30;
}  // namespace

Meter::Meter(std::int64_t limit, std::int64_t used, Stoppable* run)
    : used_(used), limit_(limit), run_(run), outer_(meter) {
  meter = this;
}

Meter::~Meter() { meter = outer_; }

Meter* Meter::current() { return meter; }

void Meter::admit(std::size_t n) {
  if (run_) run_->allocating();
  if (used_ <= limit_ && n <= static_cast<std::size_t>(limit_ - used_)) return;
  over_ = true;
  if (run_) run_->outOfMemory(false);
}

void Meter::count(void* p, int sign) {
  if (p) used_ += sign * static_cast<std::int64_t>(::malloc_usable_size(p));
}

void Meter::refused() {
  over_ = true;
  if (run_) run_->outOfMemory(true);
}

std::size_t Budget() {
  if (detail::jqMemoryBudget > 0) return detail::jqMemoryBudget;
  const std::size_t machine = machineMemory();
  return machine > 0 ? machine / 2 : kUnknownMachine;
}

}  // namespace jqengine
}  // namespace vn::terminal

// The engine's allocation functions, wrapped at link time.
extern "C" {
#if defined(__SANITIZE_ADDRESS__)
// A given-up engine's thread parks holding its evaluation stack, which the
// engine reaches only by a pointer just past the block's end; the leak
// checker follows no such pointer and would report the block lost.
const char* __lsan_default_suppressions() { return "leak:stack_reallocate\n"; }
// vn's standard error is its own even then.
const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
void* __real_jv_mem_alloc(size_t);
void* __real_jv_mem_alloc_unguarded(size_t);
void* __real_jv_mem_calloc(size_t, size_t);
void* __real_jv_mem_calloc_unguarded(size_t, size_t);
char* __real_jv_mem_strdup(const char*);
char* __real_jv_mem_strdup_unguarded(const char*);
void __real_jv_mem_free(void*);
void* __real_jv_mem_realloc(void*, size_t);
[[noreturn]] void __real_abort(void);
}

namespace {

using vn::terminal::jqengine::Meter;

void admit(std::size_t n) {
  if (Meter* m = Meter::current()) m->admit(n);
}

template <typename T>
T* counted(T* p) {
  if (Meter* m = Meter::current()) m->count(p, 1);
  return p;
}

}  // namespace

extern "C" {
void* __wrap_jv_mem_alloc(size_t n) {
  admit(n);
  return counted(__real_jv_mem_alloc(n));
}
void* __wrap_jv_mem_alloc_unguarded(size_t n) {
  admit(n);
  return counted(__real_jv_mem_alloc_unguarded(n));
}
void* __wrap_jv_mem_calloc(size_t count, size_t n) {
  admit(count * n);
  return counted(__real_jv_mem_calloc(count, n));
}
void* __wrap_jv_mem_calloc_unguarded(size_t count, size_t n) {
  admit(count * n);
  return counted(__real_jv_mem_calloc_unguarded(count, n));
}
char* __wrap_jv_mem_strdup(const char* s) {
  admit(std::strlen(s) + 1);
  return counted(__real_jv_mem_strdup(s));
}
char* __wrap_jv_mem_strdup_unguarded(const char* s) {
  admit(std::strlen(s) + 1);
  return counted(__real_jv_mem_strdup_unguarded(s));
}
void __wrap_jv_mem_free(void* p) {
  if (Meter* m = Meter::current()) m->count(p, -1);
  __real_jv_mem_free(p);
}
void* __wrap_jv_mem_realloc(void* p, size_t n) {
  Meter* m = Meter::current();
  if (m) {
    const std::size_t old = p ? ::malloc_usable_size(p) : 0;
    m->admit(n > old ? n - old : 0);
    m->count(p, -1);
  }
  return counted(__real_jv_mem_realloc(p, n));
}
// The library aborts where it cannot go on: an evaluation stack past 2 GiB,
// thread data it could not make. On an engine thread that ends the run, not
// vn; anywhere else it is the abort it was.
[[noreturn]] void __wrap_abort(void) {
  if (Meter* m = Meter::current()) m->refused();
  __real_abort();
}
}
