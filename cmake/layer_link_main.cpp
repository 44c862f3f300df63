// The program of the layer link checks (cmake/layers.cmake): it runs
// nothing; linking it with every object of one library, against only the
// libraries below, is the check.
int main() {
    return 0;
}
