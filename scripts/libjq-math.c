/* The maths functions the jq library calls, each loading glibc's maths
   library when it is first called. Without them vn would need libm at
   start, and a library that the executable needs joins the global scope:
   every symbol that the libraries loaded later (libcurl and the dozens
   below it) look up is searched there first. frexp, ldexp and modf are the
   C library's too, and come from there (the linker would take libm's).
   Built into libjq.a by scripts/libjq, which renames the library's calls of
   NAME to vn_jq_NAME, the names defined here: vn's own code never reaches
   these and links against the maths library itself. The prototypes of
   <math.h> check each signature. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

static void* found(void* f, const char* lib, const char* name) {
  if (!f) {
    fprintf(stderr, "%s lacks %s\n", lib, name);
    abort();
  }
  return f;
}

static void* maths_function(const char* name) {
  static void* lib;
  void* l = __atomic_load_n(&lib, __ATOMIC_ACQUIRE);
  if (!l) {
    l = dlopen("libm.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!l) {
      fprintf(stderr, "cannot load libm.so.6: %s\n", dlerror());
      abort();
    }
    __atomic_store_n(&lib, l, __ATOMIC_RELEASE);
  }
  return found(dlsym(l, name), "libm.so.6", name);
}

/* The next definition after the executable's own: the C library's. */
static void* c_function(const char* name) { return found(dlsym(RTLD_NEXT, name), "the C library", name); }

#define CALL(from, ret, name, params, args)                  \
  extern __typeof__(name) vn_jq_##name;                      \
  ret vn_jq_##name params {                                  \
    static ret(*fn) params;                                  \
    ret(*f) params = __atomic_load_n(&fn, __ATOMIC_ACQUIRE); \
    if (!f) {                                                \
      f = (ret(*) params)from(#name);                        \
      __atomic_store_n(&fn, f, __ATOMIC_RELEASE);            \
    }                                                        \
    return f args;                                           \
  }
#define FORWARD(ret, name, params, args) CALL(maths_function, ret, name, params, args)
#define D1(name) FORWARD(double, name, (double x), (x))
#define D2(name) FORWARD(double, name, (double x, double y), (x, y))

D1(acos) D1(acosh) D1(asin) D1(asinh) D1(atan) D1(atanh) D1(cbrt) D1(cos)
D1(cosh) D1(erf) D1(erfc) D1(exp) D1(exp10) D1(exp2) D1(expm1) D1(gamma)
D1(j0) D1(j1) D1(lgamma) D1(log) D1(log10) D1(log1p) D1(log2) D1(logb)
D1(nearbyint) D1(round) D1(significand) D1(sin) D1(sinh) D1(sqrt) D1(tan)
D1(tanh) D1(tgamma) D1(y0) D1(y1)
D2(atan2) D2(drem) D2(fdim) D2(fmax) D2(fmin) D2(fmod) D2(hypot)
D2(nextafter) D2(pow) D2(remainder) D2(scalb)
FORWARD(double, fma, (double x, double y, double z), (x, y, z))
FORWARD(double, jn, (int n, double x), (n, x))
FORWARD(double, yn, (int n, double x), (n, x))
FORWARD(double, lgamma_r, (double x, int* sign), (x, sign))
FORWARD(double, nexttoward, (double x, long double y), (x, y))
FORWARD(double, scalbln, (double x, long n), (x, n))
CALL(c_function, double, frexp, (double x, int* e), (x, e))
CALL(c_function, double, ldexp, (double x, int e), (x, e))
CALL(c_function, double, modf, (double x, double* i), (x, i))
