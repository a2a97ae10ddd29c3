// placeholder until the measurement code lands
