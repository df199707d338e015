// Process entry of the client.
#include "app/run.hpp"

int main() { tovi::app::run(); }
