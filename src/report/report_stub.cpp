// placeholder until the reporting code lands
