// keldara: builds the host, the working state and the components, then hands over to Main.
int main() { return 0; }
