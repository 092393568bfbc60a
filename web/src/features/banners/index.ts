export { WebModeBanners, type WebModeBannersProps } from './WebModeBanners';
