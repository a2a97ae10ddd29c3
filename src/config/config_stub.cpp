// placeholder until the configuration reader lands
