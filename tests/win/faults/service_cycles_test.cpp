// Placeholder until the service entry lands.
