// Mounts the wizard into its own window's document (module scripts run once
// the document is parsed).
import { mount } from './main.js';

mount(document.body);
