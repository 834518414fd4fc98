// vexilor-trace IMAGE [--pc HEX] [--steps N]: placeholder until the CPU lands.
#include <cstdio>
int main() { puts("vexilor-trace: not built yet"); return 1; }
