#include <stdio.h>

int main(void) {
    printf("Hello from inside a self-extracting archive!\n");
    return 0;
}
