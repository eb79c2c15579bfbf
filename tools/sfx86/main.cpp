// Placeholder until the host runner lands.
int main() { return 0; }
