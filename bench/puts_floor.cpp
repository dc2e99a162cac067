// kx_bench_puts: the floor of `kubarix --version`, a C program that prints
// the same line with puts and nothing else.
#include <cstdio>

int main() { return std::puts("kubarix " KX_BENCH_VERSION) < 0 ? 1 : 0; }
