// Placeholder until the host platform lands.
namespace sfx {}
